# A storage bucket with versioning
terraform {
  required_version = ">= 1.5"
}

variable "bucket_name" {
  type    = string
  default = "example-data"
}

resource "aws_s3_bucket" "data" {
  bucket = var.bucket_name
  tags = {
    Environment = "prod"
    Count       = 3
  }
}

output "bucket_arn" {
  value = aws_s3_bucket.data.arn
}
